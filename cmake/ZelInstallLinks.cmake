# Run by `cmake --install` (see cmake/ZelInstall.cmake, which sets ZEL_INSTALL_DIR,
# ZEL_INSTALL_LINKS and ZEL_INSTALL_MENUS first): the links in bin/, the ZelMsgLib.exe link, the
# menu entries and the toolbox's polkit policy, all naming the prefix of this install.

set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_libdir "${CMAKE_INSTALL_PREFIX}/${ZEL_INSTALL_DIR}")

function(zel_install_link target link)
  message(STATUS "Installing: ${link} -> ${target}")
  file(REMOVE "${link}")
  file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

function(zel_install_text path text)
  message(STATUS "Installing: ${path}")
  get_filename_component(_dir "${path}" DIRECTORY)
  file(MAKE_DIRECTORY "${_dir}")
  file(WRITE "${path}" "${text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${path}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${_root}/bin")
foreach(_prog IN LISTS ZEL_INSTALL_LINKS)
  zel_install_link("../${ZEL_INSTALL_DIR}/${_prog}" "${_root}/bin/${_prog}")
endforeach()
# The programs start the message library editor by this name from their own directory.
list(FIND ZEL_INSTALL_LINKS zelmsglib _at)
if(_at GREATER -1)
  zel_install_link("zelmsglib" "${_root}/${ZEL_INSTALL_DIR}/ZelMsgLib.exe")
endif()

foreach(_entry IN LISTS ZEL_INSTALL_MENUS)
  string(REPLACE "|" ";" _f "${_entry}")
  list(GET _f 0 _prog)
  list(GET _f 2 _name)
  list(GET _f 3 _comment)
  set(_exec "${CMAKE_INSTALL_PREFIX}/bin/${_prog}")
  if(_prog STREQUAL "zeltoolbox")
    # Root only: pkexec asks for the rights and starts the real file the policy names.
    set(_exec "pkexec ${_libdir}/${_prog}")
  endif()
  zel_install_text("${_root}/share/applications/${_prog}.desktop"
"[Desktop Entry]
Type=Application
Name=${_name}
Comment=${_comment}
Exec=${_exec}
Icon=${_prog}
Terminal=false
Categories=Network;Development;
")
endforeach()

list(FIND ZEL_INSTALL_LINKS zeltoolbox _at)
if(_at GREATER -1)
  zel_install_text("${_root}/share/polkit-1/actions/com.karvento.zeltoolbox.policy"
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE policyconfig PUBLIC \"-//freedesktop//DTD PolicyKit Policy Configuration 1.0//EN\"
  \"http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd\">
<policyconfig>
  <action id=\"com.karvento.zeltoolbox\">
    <description>Run Zel-Toolbox</description>
    <message>Zel-Toolbox runs with root rights</message>
    <defaults>
      <allow_any>auth_admin</allow_any>
      <allow_inactive>auth_admin</allow_inactive>
      <allow_active>auth_admin</allow_active>
    </defaults>
    <annotate key=\"org.freedesktop.policykit.exec.path\">${_libdir}/zeltoolbox</annotate>
    <annotate key=\"org.freedesktop.policykit.exec.allow_gui\">true</annotate>
  </action>
</policyconfig>
")
endif()
