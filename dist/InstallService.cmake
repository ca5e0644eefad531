# Install-time half of dist/: the unit, the configuration file and the
# logrotate rule, at the paths of the prefix being installed to (file(INSTALL)
# puts DESTDIR in front). The configuration belongs in /etc for a system
# prefix (/usr), in PREFIX/etc otherwise, as GNUInstallDirs has it.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(etc /etc)
else()
    set(etc ${CMAKE_INSTALL_PREFIX}/etc)
endif()
set(VARNHOLT_PROGRAM ${CMAKE_INSTALL_PREFIX}/${VARNHOLT_PROGRAM_DIR}/varnholt)
set(VARNHOLT_CONFIG_FILE ${etc}/varnholt/varnholt.conf)
configure_file(${VARNHOLT_DIST_SOURCE}/varnholt.service.in ${VARNHOLT_DIST_BINARY}/varnholt.service
    @ONLY)

file(INSTALL ${VARNHOLT_DIST_BINARY}/varnholt.service
    DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(INSTALL ${VARNHOLT_DIST_SOURCE}/varnholt.conf DESTINATION "${etc}/varnholt")
file(INSTALL ${VARNHOLT_DIST_SOURCE}/varnholt.logrotate DESTINATION "${etc}/logrotate.d"
    RENAME varnholt)
