# Debian packages with CPack, one per component: zvk (the command line and the fencing agent,
# no Qt), zvk-switcher (the window, its desktop entry, metainfo and icons), zvk-sim, and zvkd
# (the daemon and its system service).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zvk-switcher)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The ZVK Switcher developers")
set(CPACK_PACKAGE_CONTACT "The ZVK Switcher developers <zvk-switcher@users.noreply.github.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli gui sim zvkd)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/zvk-switcher/zvk-switcher)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME zvk)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION admin)
# The secret store is loaded when a password must come from it.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS libsecret-1-0)
set(CPACK_COMPONENT_CLI_DESCRIPTION
    "command line and fencing agent for network power controllers
zvk reads, switches and cycles the outlets of a network power controller with
eight relay-switched outlets and a built-in web server, starts its scripts and
resets it to factory defaults, over HTTP or HTTPS, for one controller or many
named ones at once, with JSON output for scripts. fence_zvk is the cluster
fencing agent for the same controllers.")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME zvk-switcher)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION net)
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS libsecret-1-0)
set(CPACK_COMPONENT_GUI_DESCRIPTION
    "desktop window for network power controllers
ZVK Switcher shows the name, model and outlets of a network power controller
with eight relay-switched outlets, switches and cycles them with a click,
starts the controller's scripts and keeps the connection between runs, the
password in the desktop's secret store.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME zvk-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_SIM_DESCRIPTION
    "simulated network power controller
zvk-sim serves the pages, outlet links and forms of a network power
controller on loopback, over HTTP or HTTPS, for trying zvk and ZVK Switcher
without hardware and for testing scripts that drive them.")

set(CPACK_DEBIAN_ZVKD_PACKAGE_NAME zvkd)
set(CPACK_DEBIAN_ZVKD_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_ZVKD_PACKAGE_SUGGESTS "mosquitto, prometheus")
set(CPACK_COMPONENT_ZVKD_DESCRIPTION
    "network power controllers for monitoring and home automation
zvkd reads the network power controllers named in a controllers file every
few seconds and offers them to a monitoring server as metrics over HTTP, and
to a home-automation hub as devices on an MQTT broker, whose commands switch
the outlets it is allowed to. Every switch is recorded in the system log and,
when asked, in an audit file.")

include(CPack)
