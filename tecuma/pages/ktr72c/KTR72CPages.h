#pragma once
// The KTR-72C pages and panel: shells the main dialog places, switches and connects.
#include "PageBase.h"

class CKTR72CInfoDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR72CAxisDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR72CSpAtcDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR72COutputDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR72CSubDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR72CPanelDlg : public CPanelDlg {
public:
    using CPanelDlg::CPanelDlg;
};
