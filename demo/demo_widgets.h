// Small pieces every window of the demo uses the same way.
#pragma once

#include <QMessageBox>
#include <QString>

class QValidator;

namespace qordemo {

// Windows that follow a stream redraw at most this often: faster than the
// eye reads, and a feed of thousands of updates a second costs 25 redraws
// a second instead of one per update or per pass of the event loop.
inline constexpr int RedrawIntervalMs = 40;

// Shows a message box without a nested event loop: the caller goes on at
// once, the box deletes itself when closed. WindowModal blocks only its
// parent window; NonModal blocks nothing (bulletins, which come in bursts).
QMessageBox* ShowMessageBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Title,
                            const QString& Text, Qt::WindowModality Modality);

// The text "Field: "Text" is not a number." of an edit that cannot be read.
QString NotANumberText(const QString& Field, const QString& Text);

// Symbols and exchanges are upper case on the wire: typed letters become
// capitals as they are typed, so the user sees what is sent.
QValidator* NewUpperCaseValidator(QObject* Parent);

// Shows a window beside the one the user works in, which keeps the keyboard:
// a result window or a bulletin must never catch keys typed for an order.
// Platforms that activate every window they show get the active one back.
void ShowWithoutFocus(QWidget* Window);

// A dark or a light palette on the Fusion style for the whole application,
// whatever the desktop uses: for screenshots and for the tests that check
// every window stays readable in both.
void UsePalette(bool Dark);

}  // namespace qordemo
