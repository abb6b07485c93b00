#pragma once
// The KTR-6H pages and panel: shells the main dialog places, switches and connects.
#include "PageBase.h"

class CKTR6HInfoDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR6HAxisDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR6HSpAtcDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR6HOutputDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR6HSubDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR6HPanelDlg : public CPanelDlg {
public:
    using CPanelDlg::CPanelDlg;
};
