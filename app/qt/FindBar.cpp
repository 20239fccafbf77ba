/*
 * Lets the user narrow the history list by typed terms and a running-only switch, and shows how
 * many rows match. Each text change is parsed into m_filter, and FilterChanged goes out only when
 * that succeeds; the switch sends it at every toggle. The bar neither touches the list nor hides
 * itself: it emits signals and leaves the work to whoever listens. A notice about a hidden row is
 * dropped when the text or the switch changes, its button is clicked or the bar is hidden.
 */
#include "app/qt/FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace {

const char* const kFilterHelp =
    "Rows that match every term:\n"
    "  word, \"two words\"  in PID, Process or a detail column shown\n"
    "  any:TEXT  in any column, hidden ones and times too\n"
    "  user:ann  the user (name or id), uid:1000\n"
    "  exe:python  in the program's name; exe:=bash the name exactly\n"
    "  args:TEXT  in the command line\n"
    "  machine:web  in the machine's name (an opened history of several)\n"
    "  pid:4242  ppid:1  also >, >=, <, <=, e.g. pid:>1000\n"
    "  exit:0  exit:!0 (failed: a code or a signal)  exit:sig  exit:KILL\n"
    "  dur:>2s  how long it ran: ms, s, m, h, e.g. dur:<1m30s\n"
    "  running  not ended yet\n"
    "  -TERM  the rows TERM does not match, e.g. -exe:kworker";

}  // namespace

CFindBar::CFindBar(QWidget* pParent) : QWidget(pParent) {
    m_pText = new QLineEdit(this);
    m_pText->setPlaceholderText(
        QStringLiteral("Filter: words, user:ann exe:python exit:!0 dur:>2s running -word"));
    m_pText->setToolTip(QString::fromLatin1(kFilterHelp));
    m_pText->setClearButtonEnabled(true);
    m_pRunningOnly = new QCheckBox(QStringLiteral("&Running only"), this);
    m_pError = new QLabel(this);
    m_pError->setStyleSheet(QStringLiteral("color: #c00000"));
    m_pError->setTextFormat(Qt::PlainText);
    // A long message takes its share of the bar and no more; the tooltip
    // holds all of it.
    m_pError->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pError->hide();
    m_pCount = new QLabel(this);
    m_pNotice = new QLabel(this);
    m_pNotice->setTextFormat(Qt::PlainText);
    m_pNotice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pNotice->hide();
    m_pShowRow = new QToolButton(this);
    m_pShowRow->setText(QStringLiteral("Show it"));
    m_pShowRow->setToolTip(QStringLiteral("Clear the filter and select the row"));
    m_pShowRow->hide();
    m_pHide = new QToolButton(this);
    m_pHide->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_pHide->setToolTip(QStringLiteral("Hide the find bar (Esc)"));
    m_pHide->setAutoRaise(true);

    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch factors share out the spare width: the text gets all of it while both messages
    // are hidden, and about two parts to one beside a message that is shown.
    pLayout->addWidget(m_pText, 2);
    pLayout->addWidget(m_pRunningOnly);
    pLayout->addWidget(m_pError, 1);
    pLayout->addWidget(m_pNotice, 1);
    pLayout->addWidget(m_pShowRow);
    pLayout->addWidget(m_pCount);
    pLayout->addWidget(m_pHide);

    // Unlike textEdited, textChanged also fires when code sets the text, so a filter cleared by
    // the program takes the same path as typing.
    connect(m_pText, &QLineEdit::textChanged, this, &CFindBar::OnTextChanged);
    connect(m_pRunningOnly, &QCheckBox::toggled, this, [this] {
        HideNotice();
        // Sent even while the text has an error, since the switch is not part of what is parsed.
        emit FilterChanged();
    });
    connect(m_pShowRow, &QToolButton::clicked, this, [this] {
        const quint64 nRowId = m_nNoticeRowId;
        HideNotice();
        // The listener does what the tooltip promises; the bar only passes on which row was meant.
        emit ShowRowRequested(nRowId);
    });
    connect(m_pHide, &QToolButton::clicked, this, &CFindBar::HideRequested);
}

void CFindBar::OnTextChanged(const QString& strText) {
    HideNotice();
    // The string views below point into these bytes, so they must stay alive until the error has
    // been described.
    const QByteArray text = strText.toUtf8();
    SFilterError error;
    if (!CRowFilter::Parse(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                           m_filter, error)) {
        // The list stays as the last right filter left it: a term half
        // typed neither empties it nor shows every row for a moment.
        const std::string strError =
            error.Describe(std::string_view(text.constData(), static_cast<size_t>(text.size())));
        m_pError->setText(QString::fromStdString(strError));
        m_pError->setToolTip(m_pError->text());
        m_pError->show();
        return;
    }
    m_pError->clear();
    m_pError->hide();
    emit FilterChanged();
}

void CFindBar::SetMatchCount(int nShown, int nTotal) {
    // A negative nShown blanks the count; 12 and 340 give "12 of 340 rows".
    m_pCount->setText(nShown < 0 ? QString()
                                 : QStringLiteral("%1 of %2 rows").arg(nShown).arg(nTotal));
}

void CFindBar::ShowHiddenRowNotice(const QString& strText, quint64 nRowId) {
    // Kept for the button's click, which may come much later; a newer notice replaces both the
    // text and the row.
    m_nNoticeRowId = nRowId;
    m_pNotice->setText(strText);
    m_pNotice->setToolTip(strText);
    m_pNotice->show();
    m_pShowRow->show();
}

void CFindBar::HideNotice() {
    m_pNotice->hide();
    m_pShowRow->hide();
}

void CFindBar::hideEvent(QHideEvent* pEvent) {
    // Otherwise an outdated notice would still be there when the bar is shown again.
    HideNotice();
    QWidget::hideEvent(pEvent);
}

// The switch is held apart from m_filter, so whoever applies the filter has to ask for this as
// well.
bool CFindBar::RunningOnly() const {
    return m_pRunningOnly->isChecked();
}

void CFindBar::keyPressEvent(QKeyEvent* pEvent) {
    // The edit and the switch pass Esc on to here; it must not reach the
    // dialog, where it would close the window.
    if (pEvent->key() == Qt::Key_Escape && pEvent->modifiers() == Qt::NoModifier) {
        // Only plain Esc is taken here; with a modifier held, the key goes to the base class like
        // the others.
        emit HideRequested();
        pEvent->accept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}
