# Installing and packaging. `cmake --install` puts medrefs and medrefs-db in bin/ and their
# manual pages in share/man/man1/ under the prefix; `cpack -G DEB` makes a Debian package that
# puts the same files under /usr.
include(GNUInstallDirs)

# The project's one version number reaches the program that prints it.
target_compile_definitions(medrefs-db PRIVATE MEDREFS_VERSION="${PROJECT_VERSION}")

install(TARGETS medrefs medrefs-db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian keeps manual pages compressed and man reads them either way. gzip -n leaves the name
# and time out of the compressed page, so the same page always gives the same bytes.
set(medrefs_pages medrefs.1 medrefs-db.1)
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

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME medrefs)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "medrefs developers")
set(CPACK_PACKAGE_CONTACT "medrefs developers")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "medrefs developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "report the media files that a data base of multimedia scripts uses")
set(CPACK_PACKAGE_DESCRIPTION
  "medrefs scans a data base of multimedia script records, a file kept by the DOS Btrieve
record manager, and reports which pictures, animations, fonts and speech files the
scripts use: each list sorted, wrapped and counted, on the screen, a printer or in a
text file. It is a port of a DOS console utility and reads the record manager's files
(the pre-6 format and 6.x) itself. medrefs-db shows the header of such a file, dumps or
lists its records, and makes a script data base from a text listing.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The dependencies are read off the programs when dpkg-shlibdeps (dpkg-dev) is there; without it
# they are the C and C++ runtime libraries that every build of ours links, and the terminfo
# library that medrefs clears the screen with.
find_program(MEDREFS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MEDREFS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libtinfo6")
endif()
include(CPack)
