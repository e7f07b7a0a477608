# Installing and packaging. `cmake --install` puts medrefs, medrefs-db and medrefs-check in bin/
# and their manual pages in share/man/man1/ under the prefix; `cpack -G DEB` makes a Debian
# package that puts the same files under /usr.
include(GNUInstallDirs)

# The project's one version number reaches the program that prints it.
target_compile_definitions(medrefs-db PRIVATE MEDREFS_VERSION="${PROJECT_VERSION}")

install(TARGETS medrefs medrefs-db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian keeps manual pages compressed and man reads them either way. gzip -n leaves the name
# and time out of the compressed page, so the same page always gives the same bytes.
set(medrefs_pages medrefs.1 medrefs-db.1)
if(TARGET medrefs-check)
  install(TARGETS medrefs-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND medrefs_pages medrefs-check.1)
endif()
find_program(MEDREFS_GZIP gzip)
if(MEDREFS_GZIP)
  set(page_dir ${PROJECT_BINARY_DIR}/man)
  set(compressed_pages)
  foreach(page IN LISTS medrefs_pages)
    add_custom_command(
      OUTPUT ${page_dir}/${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${page_dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/${page} ${page_dir}/${page}
      COMMAND ${MEDREFS_GZIP} -9nf ${page_dir}/${page}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}
      COMMENT "Compressing the manual page ${page}"
      VERBATIM)
    list(APPEND compressed_pages ${page_dir}/${page}.gz)
  endforeach()
  add_custom_target(medrefs_manual_pages ALL DEPENDS ${compressed_pages})
  install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  add_custom_target(medrefs_manual_pages)
  list(TRANSFORM medrefs_pages PREPEND ${PROJECT_SOURCE_DIR}/docs/)
  install(FILES ${medrefs_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The documents, in share/doc/medrefs: the README without what speaks of the source tree (the
# parts between "<!-- source tree -->" and "<!-- end source tree -->"), the example production,
# the licence as a Debian copyright file, and the change log.
set(doc_dir ${PROJECT_BINARY_DIR}/doc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/changelog)
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
set(installed_readme "")
set(begin_mark "<!-- source tree -->")
set(end_mark "<!-- end source tree -->")
string(LENGTH "${end_mark}" end_mark_length)
while(TRUE)
  string(FIND "${readme}" "${begin_mark}" begin)
  if(begin EQUAL -1)
    string(APPEND installed_readme "${readme}")
    break()
  endif()
  string(SUBSTRING "${readme}" 0 ${begin} kept)
  string(APPEND installed_readme "${kept}")
  string(FIND "${readme}" "${end_mark}" end)
  if(end LESS begin)
    message(FATAL_ERROR "README.md: \"${begin_mark}\" without \"${end_mark}\" behind it")
  endif()
  math(EXPR after "${end} + ${end_mark_length} + 1")  # the line end behind the mark too
  string(SUBSTRING "${readme}" ${after} -1 readme)
endwhile()
file(WRITE ${doc_dir}/README.md "${installed_readme}")

# The Debian copyright format, with the licence text indented and its empty lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(STRIP "${licence}" licence)
string(REGEX REPLACE "^MIT License\n\n" "" licence "${licence}")
string(REGEX REPLACE "^Copyright \\(c\\) ([^\n]*)\n\n" "" licence_text "${licence}")
string(REGEX MATCH "^Copyright \\(c\\) ([^\n]*)" holder "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text "${licence_text}")
file(WRITE ${doc_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: medrefs

Files: *
Copyright: ${holder}
License: Expat
 ${licence_text}
")

set(doc_files ${doc_dir}/README.md ${doc_dir}/copyright)
if(MEDREFS_GZIP)
  add_custom_command(
    OUTPUT ${doc_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/changelog ${doc_dir}/changelog
    COMMAND ${MEDREFS_GZIP} -9nf ${doc_dir}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/changelog
    COMMENT "Compressing the change log"
    VERBATIM)
  add_custom_target(medrefs_changelog ALL DEPENDS ${doc_dir}/changelog.gz)
  list(APPEND doc_files ${doc_dir}/changelog.gz)
else()
  add_custom_target(medrefs_changelog)
  list(APPEND doc_files ${PROJECT_SOURCE_DIR}/docs/changelog)
endif()
install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/production.dta
  ${PROJECT_SOURCE_DIR}/examples/production.lst
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The example production's folder: its media files, and the data base linked in.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/harbour DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME medrefs)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A packager gives their own name and address: -DMEDREFS_MAINTAINER="Name <address>".
set(MEDREFS_MAINTAINER "medrefs developers <medrefs@example.org>" CACHE STRING
  "The maintainer of the Debian package, a name and an address in <>")
set(CPACK_PACKAGE_VENDOR "medrefs developers")
set(CPACK_PACKAGE_CONTACT "${MEDREFS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MEDREFS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "report the media files that a data base of multimedia scripts uses")
set(CPACK_PACKAGE_DESCRIPTION
  "medrefs scans a data base of multimedia script records, a file kept by the
DOS Btrieve record manager, and reports which pictures, animations, fonts and
speech files the scripts use: each list sorted, wrapped and counted, on the
screen, a printer or in a text file. It is a port of a DOS console utility and
reads the record manager's files (the pre-6 format and 6.x) itself. medrefs-db
shows the header of such a file, dumps or lists its records, and makes a
script data base from a text listing. medrefs-check checks a production's
media folders against its scripts: which files are there, missing, ambiguous
or never used; and gathers them into a folder or an archive.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The dependencies are read off the programs when dpkg-shlibdeps (dpkg-dev) is there; without it
# they are the C and C++ runtime libraries that every build of ours links, the terminfo library
# that medrefs clears the screen with, and the archive, hash and media libraries of
# medrefs-check.
find_program(MEDREFS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MEDREFS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libtinfo6, libarchive13, libnettle8, libavformat59, libavcodec59, libswscale6, libswresample4, libavutil57")
endif()
include(CPack)
