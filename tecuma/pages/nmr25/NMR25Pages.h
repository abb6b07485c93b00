#pragma once
// The NMR-25 pages and panel: shells the main dialog places, switches and connects.
#include "PageBase.h"

class CNMR25InfoDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CNMR25AdjustDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CNMR25AxisDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CNMR25OutputDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CNMR25SpAtcDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CNMR25SubDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CNMR25PanelDlg : public CPanelDlg {
public:
    using CPanelDlg::CPanelDlg;
};
