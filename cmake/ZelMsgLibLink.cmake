# The programs start the message library editor as "ZelMsgLib.exe" from their own directory:
# a link of that name beside the executables points to zelmsglib (it dangles until the editor
# is built). Started through it, the editor runs itself again by its own file, so the process
# shows as zelmsglib.
add_custom_target(zel_msglib_link ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEL_BIN_DIR}
  COMMAND ${CMAKE_COMMAND} -E create_symlink zelmsglib ${ZEL_BIN_DIR}/ZelMsgLib.exe
  COMMENT "Linking ZelMsgLib.exe to zelmsglib"
  VERBATIM)
