# Projector output: display modes, display identification (USB tree, EDID, RandR) and the
# full-screen pattern window.
find_package(X11 REQUIRED)
add_library(lumetra_core_projector STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PjCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PjCtrlWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PjCtrlDisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayIdent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayRandr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplaySpooler.cpp)
target_link_libraries(lumetra_core_projector PUBLIC lumetra_core_foundation halvik_platform Qt6::Widgets opencv_core opencv_imgproc
  PRIVATE X11::X11 X11::Xrandr)
target_link_libraries(lumetra_core INTERFACE lumetra_core_projector)
