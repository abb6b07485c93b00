/*
 * Keeps the installed main dialog in a file-level pointer; null means none is installed.
 */
#include "tecuma/pages/common/MainDialogLink.h"

namespace tecuma {

namespace {

MainDialogLink* g_link = nullptr;

}  // namespace

MainDialogLink* mainDialogLink() { return g_link; }

void setMainDialogLink(MainDialogLink* link) { g_link = link; }

}  // namespace tecuma
