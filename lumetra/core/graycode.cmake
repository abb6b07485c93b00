# Gray-code measurement: patterns, capture, decoding and the boundary grid.
add_library(lumetra_core_graycode STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GrayCodePattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GrayCodeSequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GrayCodeCapture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GrayCodeDecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoundaryGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoundaryGridDecode.cpp)
target_link_libraries(lumetra_core_graycode PUBLIC lumetra_core_foundation lumetra_core_projector
  opencv_core opencv_imgproc opencv_imgcodecs)
target_link_libraries(lumetra_core INTERFACE lumetra_core_graycode)
