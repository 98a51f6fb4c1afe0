# The system service (a systemd unit and its account through sysusers.d) and
# the Debian package that installs everything: `make package`, or cpack in a
# build configured with -DCMAKE_INSTALL_PREFIX=/usr.
include(GNUInstallDirs)
set(TG_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(TG_PACKAGING ${CMAKE_BINARY_DIR}/packaging)

# The unit names the program where it is installed: written at install
# time, for cmake --install's --prefix and the package's /usr alike.
install(CODE "
  set(TG_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/tgprint.service.in\" \"${TG_PACKAGING}/installed/tgprint.service\" @ONLY)
")
# systemd looks for units and sysusers.d files under /usr/local/lib as well as /usr/lib.
install(FILES ${TG_PACKAGING}/installed/tgprint.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tgprint.sysusers DESTINATION lib/sysusers.d RENAME tgprint.conf)

foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${script}.in ${TG_PACKAGING}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tagwell-companions)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tagwell companion programs <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tagwell label printer drivers, tools and the tgprint print server")
set(CPACK_PACKAGE_DESCRIPTION "The label printer drivers of the Tagwell label-design program, its graphic library import tool and icon utility, tools to write, view and merge label jobs, and tgprint, a print server (printer application) that shares label printers with the network, with its systemd service.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# useradd and install for the account and folders where systemd is missing;
# tgprint's workarounds of PAPPL's faults are made for PAPPL 1.3.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd, coreutils, libpappl1 (<< 1.4~)")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${TG_PACKAGING}/postinst ${TG_PACKAGING}/prerm ${TG_PACKAGING}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
