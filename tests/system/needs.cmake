# What each system test needs of the machine, as ctest labels beside
# "system", so that `ctest -L` and `-LE` pick what a machine can run:
#   root      runs as root: as the user nobody (setpriv), immutable files (chattr),
#             the mounts below
#   mounts    mounts file systems in a private mount namespace (unshare -m; root too)
#   strace    injects faults, counts calls or takes the bytes written with strace
#   valgrind  runs the binary under valgrind's memcheck
#   tmux      runs the binary on a real terminal, a tmux pane
#   gdb       stops the binary in a statement with gdb
#   tic       compiles terminal descriptions of its own with tic
#   xvfb      runs the binary in real terminal emulators (xterm, kitty) on an X
#             server of its own (Xvfb), typed at with xdotool
# A test has the label of everything it uses, also of what it uses only where
# it is there (strace to check the bytes of a run as well, root to run as
# nobody). Without it the test skips and says why (GTEST_SKIP), and ctest
# prints every skipped test's reason after the tests; or it checks less; the
# terminal tests fail without tmux.
#
# ctest reads this file after the tests that gtest_discover_tests found
# (TEST_INCLUDE_FILES, tests/CMakeLists.txt): every test is discovered once,
# as the binary lists it, and this file only adds labels. Each row is a label
# and a regular expression over the tests' ctest names (the name of a value
# parameter's test goes on with "  # GetParam() = ..."); the rows apply in
# order, and "-LABEL" takes the label off the tests a row matches. Each test
# gets its labels in KIRVEN_TEST_LABELS too, and under ctest the test support
# fails a test that looks for or runs strace, valgrind, gdb, tic, tmux,
# setpriv, chattr or unshare without the label (tests/support/process_posix.cpp):
# a new test that uses one of them needs its row here. Each test gets
# KIRVEN_SKIP_LOG too, the file where it notes why it skipped
# (tests/support/skip_log.cpp; tests/CMakeLists.txt). A row that matches no
# test (a test renamed) adds the failing test system.needs_rows_name_tests,
# which names the row.
set(kirven_system_needs
    # As nobody (setpriv), an immutable file (chattr), a small tmpfs.
    root [[^BlackboxFaults\.(FullFileSystem|LockedFileThatMayNotBeOpened)$]]
    root [[^RightsAndLinks\.(RightsAsNobody|ImmutableFiles|NewFilesUnderAUmaskThatTakesTheOwnersRights)$]]
    root [[^UnlistedDirectory\.]]
    root [[^WriteProtected\.]]
    mounts [[^BlackboxFaults\.FullFileSystem$]]
    mounts [[^WriteProtected\.]]

    # Injected faults: every row of the matrix but the one with no fault
    # (POP.TXT a device); the walk over every call.
    strace [[^Rows/FaultMatrix\.]]
    -strace [[^Rows/FaultMatrix\.ReportStatusAndFiles/PopDeviceCounts ]]
    strace [[^FaultWalk\.]]
    # The calls and bytes of a run.
    strace [[^SyscallBudget\.]]
    strace [[^SpecialFiles\.CountFileOnADeviceWithAReader$]]
    strace [[^BlackboxFaults\.LockGoneAfterTheFirstTry$]]
    strace [[^CommandLine\.AnswersWithOneWriteAndNoOtherFileOrTerminalCall$]]
    strace [[^Limits/ShortMemoryLimit\.]]
    strace [[^(Ends/SignalAtTheEnd|DivideTrap/DivideErrorInTheLastStep)\.]]
    strace [[^TerminalTypes\.(NoTerminalAtAll|OneRowGetsThePlainLines)$]]
    strace [[^TerminalScreen\.BottomRowNeverWrittenWithoutAScrollRegion$]]
    strace [[^TerminalModes\.ReportMakesItsOwnWrap$]]
    strace [[^TerminalTypes/(PlainLinesOnTerminal|CursorShownAtTheEnd|PaddingOnTerminal)\.]]
    strace [[^TerminalModes/ModesSetAtTheStart\.]]
    strace [[^TerminalStop/StoppedAndBroughtBack\.]]
    strace [[^Signals\.StopThatTheSystemRefusesLeavesTheRunAsItWas$]]
    # A key prompt whose waits for input are slowed.
    strace [[^KeyPrompt\.(KeyTypedBeforeThePromptDoesNotEndTheWait|ReadsACharacterByTheLocalesEncoding)$]]
    strace [[^Inputs/InputAtThePrompt\.EndsTheWaitAndLeavesNothingForTheShell/plain_paste_read_slowly ]]

    valgrind [[^(Runs/Memcheck|MemcheckTerminal)\.]]

    xvfb [[^Emulators\.]]

    gdb [[^DivideTrap/DivideErrorAtEveryStatement\.]]

    # The test entries of the terminal tests (kirven-*).
    tic [[^TerminalTypes/PlainLinesOnTerminal\.NoEscapeBytes/no_clear ]]
    tic [[^TerminalTypes/PaddingOnTerminal\.]]
    tic [[^TerminalModes/LeftInTheLineDrawingSet\.TextsAreLetters/by_(sgr|rmacs|rmacs_g0) ]]
    tic [[^TerminalModes/ModesSetAtTheStart\.BeforeTheClear/no_character_sets ]]
    tic [[^Sizes/NormalRunOnTerminal\.MatchesTheModelAndLeavesTheTerminalUsable/no_ind_80x6 ]]

    # Terminals: the pane tests of every file.
    tmux [[^SpecialFiles\.TerminalAsPopulationFileWaitsForTheRecord$]]
    tmux [[^CommandLine\.VersionOnATerminalLeavesTheScreenAsItWas$]]
    tmux [[^(KeyPrompt|Events/EventBegunBeforeThePrompt|States/PromptOnALeftTerminal|Inputs/InputAtThePrompt)\.]]
    tmux [[^(MemcheckTerminal|OutOfMemory|NarrowLines|OtherTerminal|Panes/Render)\.]]
    tmux [[^(Signals|Signals/EndingSignal|Keys/KeysTypedDuringARun|BackgroundRun)\.]]
    tmux [[^(Tostop/BackgroundRunEndingInAnError|Moments/StoppedAndSentToTheBackground)\.]]
    tmux [[^(Ends/SignalAtTheEnd|DivideTrap/DivideErrorInTheLastStep)\.]]
    tmux [[^DivideTrap\.TrapDuringARunIsDivisionByZero$]]
    tmux [[^(TerminalScreen|TerminalModes|TerminalTypes|TerminalStop)(\.|/)]]
    tmux [[^Sizes/(NormalRunOnTerminal|ErrorReportOnTerminal)\.]]
    -tmux [[^TerminalTypes\.NoTerminalAtAll$]])

# Not built yet: gtest's include file has added its placeholder test instead.
if(NOT DEFINED kirven_system_tests_TESTS)
  return()
endif()

foreach(kirven_test IN LISTS kirven_system_tests_TESTS)
  set(kirven_labels "")
  set(kirven_rows ${kirven_system_needs})
  set(kirven_row 0)
  while(kirven_rows)
    list(POP_FRONT kirven_rows kirven_label kirven_pattern)
    if(kirven_test MATCHES "${kirven_pattern}")
      set(kirven_row_${kirven_row}_matches TRUE)
      if(kirven_label MATCHES "^-(.*)")
        list(REMOVE_ITEM kirven_labels "${CMAKE_MATCH_1}")
      else()
        list(APPEND kirven_labels "${kirven_label}")
      endif()
    endif()
    math(EXPR kirven_row "${kirven_row} + 1")
  endwhile()
  list(REMOVE_DUPLICATES kirven_labels)
  list(SORT kirven_labels)
  list(PREPEND kirven_labels system)
  list(JOIN kirven_labels "," kirven_labels_text)
  set_tests_properties("${kirven_test}" PROPERTIES LABELS "${kirven_labels}"
                                                   ENVIRONMENT "KIRVEN_TEST_LABELS=${kirven_labels_text};KIRVEN_SKIP_LOG=${kirven_skip_log}")
endforeach()

# A row that matches no test: a test that fails and names it.
set(kirven_unmatched_rows "")
set(kirven_rows ${kirven_system_needs})
set(kirven_row 0)
while(kirven_rows)
  list(POP_FRONT kirven_rows kirven_label kirven_pattern)
  if(NOT kirven_row_${kirven_row}_matches)
    list(APPEND kirven_unmatched_rows "${kirven_label} ${kirven_pattern}")
  endif()
  math(EXPR kirven_row "${kirven_row} + 1")
endwhile()
if(kirven_unmatched_rows)
  add_test(system.needs_rows_name_tests sh -c [[printf 'tests/system/needs.cmake: no test matches %s\n' "$@" >&2; exit 1]]
           sh ${kirven_unmatched_rows})
  set_tests_properties(system.needs_rows_name_tests PROPERTIES LABELS system)
endif()
