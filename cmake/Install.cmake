# Install rules and the Debian package (cpack -G DEB).
#
# Installs the ravlen binary, its editing name morvik as a relative link,
# the manual pages (configured with the version in the build tree) and the
# bash completion. Every path below the prefix is taken at install time, so
# `cmake --install --prefix`, DESTDIR and CPack's staging directory all put
# the files in the same places.
include(GNUInstallDirs)

install(TARGETS ravlen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# ravlen_install_link(DIR LINK TARGET): a relative symbolic link DIR/LINK ->
# TARGET under the install prefix, recorded in the install manifest like any
# installed file. DIR is relative to the prefix (or absolute).
function(ravlen_install_link dir link target)
  install(CODE "
    set(_dir \"${dir}\")
    if(NOT IS_ABSOLUTE \"\${_dir}\")
      set(_dir \"\${CMAKE_INSTALL_PREFIX}/\${_dir}\")
    endif()
    set(_link \"\$ENV{DESTDIR}\${_dir}/${link}\")
    message(STATUS \"Installing: \${_link} -> ${target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${_dir}\")
    file(REMOVE \"\${_link}\")
    file(CREATE_LINK \"${target}\" \"\${_link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
  ")
endfunction()

# Started as morvik the program edits; the link sits beside the binary.
ravlen_install_link(${CMAKE_INSTALL_BINDIR} morvik ravlen)

install(FILES ${PROJECT_BINARY_DIR}/man/ravlen.1 ${PROJECT_BINARY_DIR}/man/morvik.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads a command's completion on demand from a file named
# after the command, so morvik needs its own name for the same script.
set(RAVLEN_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/ravlen.bash
  DESTINATION ${RAVLEN_BASH_COMPLETION_DIR} RENAME ravlen)
ravlen_install_link(${RAVLEN_BASH_COMPLETION_DIR} morvik ravlen)

# ravlen-get, the reader: its binary, manual page and completion.
install(TARGETS ravlen-get RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/ravlen-get.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/ravlen-get.bash
  DESTINATION ${RAVLEN_BASH_COMPLETION_DIR} RENAME ravlen-get)

# The Debian package.
set(RAVLEN_PACKAGE_MAINTAINER "ravlen developers <ravlen@invalid.example>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME ravlen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RAVLEN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manipulate NFSv4 file/directory access control lists")
# CPack puts the summary on the Description line and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "ravlen edits the NFSv4 access control list that the file system keeps in
the extended attribute system.nfs4_acl_xdr: it adds, removes, replaces and
sets entries given as text or in spec files, strips an ACL to the trivial
one for its permission bits, sets the ACL flags, imports ACLs from JSON
documents, and lets the ACL be edited in $EDITOR (also as morvik), on single
paths and on whole directory trees. ravlen-get prints ACLs as text or as the
JSON documents that ravlen imports.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RAVLEN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The Depends line comes from the libraries the binary really links when
# dpkg-shlibdeps (dpkg-dev) is there to find them; otherwise it is written out.
find_program(RAVLEN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RAVLEN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libjansson4 (>= 2.14), libstdc++6 (>= 12), libgcc-s1")
endif()

include(CPack)
