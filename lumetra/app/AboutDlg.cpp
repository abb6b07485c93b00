/*
 * Builds the about box: the application's window icon at 32 by 32 beside the program name and
 * version, and an OK button that accepts the dialog; the title adds "for PRODUCTION" when
 * g_bProductionUi is set.
 */
#include "lumetra/app/AboutDlg.h"

#include "lumetra/app/LumetraDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("aboutDialog");
    setWindowTitle(g_bProductionUi ? "About Lumetra for PRODUCTION" : "About Lumetra");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // A program without a window icon shows an empty label here.
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    row->addWidget(icon);
    row->addWidget(new QLabel("Lumetra, Version 1.3", this));
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
