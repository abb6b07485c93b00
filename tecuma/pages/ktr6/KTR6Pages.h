#pragma once
// The KTR-6 pages and panel: shells the main dialog places, switches and connects.
#include "PageBase.h"

class CKTR6InfoDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR6AxisDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR6SpAtcDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR6OutputDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR6SubDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CKTR6PanelDlg : public CPanelDlg {
public:
    using CPanelDlg::CPanelDlg;
};
