# Calibration records, image utilities, debug windows, cameras and captured image sets.
add_library(lumetra_core_foundation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CalibParam.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CapturedImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImgUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParallelWork.cpp)
# JPEG pictures are decoded with the JPEG library itself, whose work can be bounded.
find_package(JPEG REQUIRED)
# So are PNG pictures, with the PNG library, whose reading past the rows can be bounded.
find_package(PNG REQUIRED)
# highgui is left out on purpose: it is built on Qt 5 and cannot share a process with Qt 6.
target_link_libraries(lumetra_core_foundation PUBLIC
  opencv_core opencv_imgproc opencv_imgcodecs opencv_videoio opencv_calib3d
  Qt6::Core Qt6::Gui Qt6::Widgets halvik_platform JPEG::JPEG PNG::PNG)
target_link_libraries(lumetra_core INTERFACE lumetra_core_foundation)
# The image library's parallel loops run on the program's own workers from its start
# (ParallelWork.h): every program linked with the core takes the object that sets them up.
target_link_options(lumetra_core_foundation INTERFACE "LINKER:--undefined=lumetra_parallel_loops_on_own_workers")
