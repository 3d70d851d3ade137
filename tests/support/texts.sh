# The program's fixed texts, written out by hand: the tests' one copy of
# them. The shell tests and tools source this file; the C++ tests read it
# through the header that tests/support/texts.cmake makes of it, which
# tests/support/expected.h includes. No test takes a text from the program's
# own tables, so a slip in a table shows up against this copy.
#
# One text a line, NAME='TEXT' (no quote inside the text):
#   text_NAME   a text as the program prints it (the result's label with its
#               trailing blank; the redirected lines end each with CR LF)
#   message_N   the message of error number N
#   site_NAME   where the report places a call site (program/sites.h's
#               k_NAME), after its message and a blank
# Lines that are not texts (comments, the functions below) begin otherwise.
# shellcheck shell=bash disable=SC2034

text_counting='Counting the number of rows in the population file.'
text_wait='Please wait ...'
text_writing='Writing to KIRVEN.DAT ...'
text_count_said='The number of rows was '
text_prompt='Hit any key to return to system'
text_unprintable='Unprintable error'
text_string_space='String space corrupt'
text_requires_dos='Requires DOS 2.10 or later'
text_fatal_error='run-time error R6003'
text_fatal_cause='- integer divide by 0'

message_5='Illegal function call'
message_6='Overflow'
message_7='Out of memory'
message_11='Division by zero'
message_24='Device timeout'
message_25='Device fault'
message_27='Out of paper'
message_50='FIELD overflow'
message_52='Bad file name or number'
message_53='File not found'
message_54='Bad file mode'
message_55='File already open'
message_57='Device I/O error'
message_61='Disk full'
message_63='Bad record number'
message_64='Bad file name'
message_67='Too many files'
message_68='Device unavailable'
message_70='Permission denied'
message_71='Disk not ready'
message_72='Disk-media error'
message_75='Path/File access error'
message_76='Path not found'

site_kirven_clear='in module KIRVEN   at address 0F2C:0012'
site_kirven_counting='in module KIRVEN   at address 0F2C:001E'
site_kirven_blank_1='in module KIRVEN   at address 0F2C:0029'
site_kirven_writing='in module KIRVEN   at address 0F2C:0044'
site_kirven_blank_2='in module KIRVEN   at address 0F2C:004F'
site_kirven_open='in module KIRVEN   at address 0F2C:0063'
site_kirven_select='in module KIRVEN   at address 0F2C:006D'
site_kirven_print_count='in module KIRVEN   at address 0F2C:0075'
site_kirven_close='in module KIRVEN   at address 0F2C:0083'
site_kirven_label='in module KIRVEN   at address 0F2C:008F'
site_kirven_result='in module KIRVEN   at address 0F2C:0099'
site_kirven_end='in module KIRVEN   at address 0F2C:009E'
site_poprecs_open='in module POPRECS  at address 0F61:0031'
site_poprecs_field='in module POPRECS  at address 0F61:0052'
site_poprecs_get='in module POPRECS  at address 0F61:0079'
site_poprecs_close='in module POPRECS  at address 0F61:00A0'
site_plswait_notice='in module PLSWAIT  at address 0F74:000F'
site_plswait_blank='in module PLSWAIT  at address 0F74:001A'

# The redirected lines of statements 2 to 4 (the counting message, the wait
# notice and the empty lines after each).
kirven_head() {
    printf '%s\r\n\r\n%s\r\n\r\n' "$text_counting" "$text_wait"
}

# The whole of standard output of a normal run whose count text (a blank,
# the digits, a blank) is $1.
kirven_normal_output() {
    kirven_head
    printf '%s\r\n\r\n%s%s\r\n' "$text_writing" "$text_count_said" "$1"
}

# The rows of a normal run's screen, one a line (a pane shows no trailing
# blank), whose count is $1.
kirven_normal_rows() {
    printf '%s\n' "$text_counting" "" "$text_wait" "" "$text_writing" "" "$text_count_said $1"
}

# The report's line of error number $1 at the call site named $2 (a site_
# name without the prefix: poprecs_open).
kirven_report_row() {
    local message=message_$1 site=site_$2
    printf '%s %s' "${!message}" "${!site}"
}
