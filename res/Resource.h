// Resource ids of the Windows application, shared by Trellow.rc and the code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TRELLOW_DIALOG 102
#define IDC_HAND_CURSOR 103
#define IDD_PROCESS_TREE 104
#define IDR_MAINFRAME 128

#define IDC_HISTORY 1000
#define IDC_SAVE 1001
#define IDC_STARTSTOP 1002
#define IDC_PROCESS_TREE 1003
#define IDC_FIND_TEXT 1004
#define IDC_FIND_RUNNING 1005
#define IDC_FIND_ERROR 1006
#define IDC_FIND_COUNT 1007
#define IDC_FIND_HIDE 1008
#define IDC_WEB_LINK 1015
#define IDC_MAIL_LINK 1016

// System-menu command of the About item; the system keeps the low four bits
// of system command ids for itself.
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
