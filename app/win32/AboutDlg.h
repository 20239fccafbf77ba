#pragma once

#include "app/win32/HLinkCtrl.h"
#include "app/win32/Wnd.h"

// The About box: the program's name, version and date, the copyright notice
// and two links, to the project's web site and its mail address.
class CAboutDlg : public CDialog {
public:
    CAboutDlg();

    // The targets the links open.
    static const char* WebTarget();
    static const char* MailTarget();

    CHLinkCtrl m_linkWeb;
    CHLinkCtrl m_linkMail;

protected:
    void DoDataExchange() override;
};
