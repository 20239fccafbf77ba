/*
 * Gives the About box's two links their targets at construction and attaches them to their
 * controls in DoDataExchange, which needs the dialog's window to exist.
 */
#include "app/win32/AboutDlg.h"

#include "res/Resource.h"
#include "TrellowLinks.h"

CAboutDlg::CAboutDlg()
    : CDialog(IDD_ABOUTBOX),
      m_linkWeb(IDC_HAND_CURSOR, WebTarget()),
      m_linkMail(IDC_HAND_CURSOR, MailTarget()) {}

const char* CAboutDlg::WebTarget() {
    return TRELLOW_WEB_URL;
}

const char* CAboutDlg::MailTarget() {
    return "mailto:" TRELLOW_MAIL_ADDRESS;
}

void CAboutDlg::DoDataExchange() {
    m_linkWeb.SubclassDlgItem(IDC_WEB_LINK, m_hWnd);
    m_linkMail.SubclassDlgItem(IDC_MAIL_LINK, m_hWnd);
}
