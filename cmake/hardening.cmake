# Debian's default hardening for C++ (what `dpkg-buildflags` gives a package
# with hardening=+all but PIE, which the compiler does by default):
# -fstack-protector-strong, -D_FORTIFY_SOURCE=2 (it needs the optimiser, so
# optimised builds only), format-string checks, and a read-only relocation
# table bound at start (-z relro -z now). Debug builds keep none of it, so
# that the sanitizers and valgrind see the code as written. Every target of
# the project gets it, the tests too, so that the tests run what ships.
#
# Optimised builds also drop the .comment section (the compilers' names and
# versions) from the executables after the link, as Debian's dh_strip does:
# `strip`, which `cmake --install --strip` and CPack run, leaves it.
#
# Sets KIRVEN_HARDENED (whether this configuration is hardened).

if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT KIRVEN_SANITIZE)
  set(KIRVEN_HARDENED ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # Some compilers define it already: the project's level is the one that counts.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
else()
  set(KIRVEN_HARDENED OFF)
endif()

# kirven_drop_comment(TARGET): removes .comment from TARGET's file after each
# link, in a hardened build.
function(kirven_drop_comment target)
  if(KIRVEN_HARDENED AND CMAKE_OBJCOPY)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
                       VERBATIM)
  endif()
endfunction()
