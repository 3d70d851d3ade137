# Run at build time (cmake -P): README.md as it is installed, in the
# documents' folder of a system where the source tree is not: each link to a
# file of the tree becomes its plain text ("[LICENSE](LICENSE)" reads
# "LICENSE"), and the pictures (docs/pictures/) go; links into the README
# itself (#...) and to the web stay.
#
#   cmake -DIN=README.md -DOUT=build/README.md -P installed_readme.cmake
file(READ "${IN}" text)
# The pictures of the screen are not installed: their lines go, and the
# text beside them says the same.
string(REGEX REPLACE "\n!\\[[^]\n]*\\]\\([^)\n]*\\)" "" text "${text}")
string(REGEX REPLACE "\\[([^][\n]+)\\]\\(([^)#: \n]+)\\)" "\\1" text "${text}")
# DIFFERENCES.md is installed beside it.
string(REPLACE "docs/DIFFERENCES.md" "DIFFERENCES.md" text "${text}")
file(WRITE "${OUT}" "${text}")
