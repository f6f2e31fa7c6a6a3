# What `cmake --install` puts under the prefix: what a user runs, nothing of the tests.
#
#   lib/zelmora/        the eight programs, libquillipc.so, Icons/, License/ and the link
#                       ZelMsgLib.exe -> zelmsglib (the programs look for all of these beside
#                       their own executable, which they find through /proc/self/exe, so a
#                       program started through a link still finds them here)
#   bin/<program>       a relative link to ../lib/zelmora/<program> for each of the eight
#   share/applications/<program>.desktop          a menu entry for each program started from a
#   share/icons/hicolor/<w>x<h>/apps/<program>.png  menu, with its icon made from its own
#   share/polkit-1/actions/com.karvento.zeltoolbox.policy
#
# The toolbox runs as root only: its menu entry starts it through pkexec, and the policy lets
# pkexec start it with the user's display after asking for an administrator's password
# (polkit reads policies from /usr/share/polkit-1/actions only, so with another prefix the
# entry works once the policy file is linked there; from a terminal, "sudo zeltoolbox" as
# before). The console sniffer gets no menu entry: it needs root and a terminal.
#
# Test tools (zelhost, zelgallery, quillipc-tool) and the test plug-ins are never installed.

set(ZEL_INSTALL_DIR lib/zelmora)

# program | its icon in resources/Icons | menu name | menu comment ("-" for no menu entry)
set(ZEL_INSTALL_PROGRAMS
  "zelserver|TcpServer.ico|Zel-Server|Test server for TCP, UDP, serial lines, HTTP, FTP and TFTP"
  "zelclient|ZelClient.ico|Zel-Client|Test client for TCP, UDP, serial lines, HTTP and FTP"
  "zelrack|ZelRack.ico|Zel-Rack|Clients, servers and proxies in one rack"
  "zeltoolbox|Zelmora.ico|Zel-Toolbox|Network monitoring toolbox (asks for root rights)"
  "zelmsglib|ZelMsgLib.ico|Zelmora Message-Library|Editor of message libraries"
  "zelproxy_setup|ZelProxy_Setup.ico|Setup Zel-Proxy|Settings of the proxy"
  "zelsniff_setup|ZelSniff_Setup.ico|Setup Zel-Sniffer|Settings of the console sniffer"
  "zelsniff|-|-|-")

set(_zel_targets)
set(_zel_links)
set(_zel_menus)
set(_zel_icon_args)
foreach(_entry IN LISTS ZEL_INSTALL_PROGRAMS)
  string(REPLACE "|" ";" _f "${_entry}")
  list(GET _f 0 _prog)
  list(GET _f 1 _icon)
  if(NOT TARGET ${_prog})
    continue()
  endif()
  list(APPEND _zel_targets ${_prog})
  list(APPEND _zel_links ${_prog})
  if(NOT _icon STREQUAL "-")
    list(APPEND _zel_menus "${_entry}")
    list(APPEND _zel_icon_args "${_icon}=${_prog}")
  endif()
endforeach()

install(TARGETS ${_zel_targets} RUNTIME DESTINATION ${ZEL_INSTALL_DIR})
if(TARGET quillipc)
  install(TARGETS quillipc LIBRARY DESTINATION ${ZEL_INSTALL_DIR} NAMELINK_SKIP)
endif()
foreach(_d Icons License)
  if(EXISTS ${CMAKE_SOURCE_DIR}/resources/${_d})
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/${_d} DESTINATION ${ZEL_INSTALL_DIR})
  endif()
endforeach()

# The menu icons, made from the programs' own icons whenever one of those changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB _zel_icon_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/Icons/*)
set(_zel_menu_icons ${CMAKE_BINARY_DIR}/share/icons)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/share/icons.stamp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/zelicons.py ${CMAKE_SOURCE_DIR}/resources/Icons
    ${_zel_menu_icons} ${CMAKE_BINARY_DIR}/share/icons.stamp ${_zel_icon_args}
  # The folder too: an icon added or removed changes its time.
  DEPENDS ${_zel_icon_files} ${CMAKE_SOURCE_DIR}/resources/Icons ${CMAKE_SOURCE_DIR}/cmake/zelicons.py
  COMMENT "Making the menu icons"
  VERBATIM)
add_custom_target(zel_menu_icons ALL DEPENDS ${CMAKE_BINARY_DIR}/share/icons.stamp)
install(DIRECTORY ${_zel_menu_icons}/ DESTINATION share/icons)

# Links and menu entries are written at install time, so they name the prefix the install
# goes to (cmake --install --prefix) and honour DESTDIR.
install(CODE "set(ZEL_INSTALL_DIR \"${ZEL_INSTALL_DIR}\")
set(ZEL_INSTALL_LINKS \"${_zel_links}\")
set(ZEL_INSTALL_MENUS \"${_zel_menus}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/ZelInstallLinks.cmake)
