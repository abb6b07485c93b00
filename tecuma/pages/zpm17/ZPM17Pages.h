#pragma once
// The ZPM-17 pages and panel: shells the main dialog places, switches and connects.
#include "PageBase.h"

class CZPM17InfoDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CZPM17AxisDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CZPM17OutputDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CZPM17SubDlg : public CPageDlg {
public:
    using CPageDlg::CPageDlg;
};

class CZPM17PanelDlg : public CPanelDlg {
public:
    using CPanelDlg::CPanelDlg;
};
