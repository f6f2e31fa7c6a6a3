/*
 * Defines the shared main window pointer, null at program start.
 */
#include "core/mainwindow_intf.h"

TMainWindowIntf *MainWindow = nullptr;
