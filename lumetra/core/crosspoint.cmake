# Checker cross-point detection and its ordering into the grid.
add_library(lumetra_core_crosspoint STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CheckerCrossPoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CheckerCrossPointSearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CrossPointOrder.cpp)
target_include_directories(lumetra_core_crosspoint PRIVATE /usr/include/cminpack-1)
target_link_libraries(lumetra_core_crosspoint PUBLIC lumetra_core_foundation opencv_core opencv_imgproc
  PRIVATE cminpack)
# The seed scan and the Hough votes run once per edge pixel; let the vectoriser at them.
target_compile_options(lumetra_core_crosspoint PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
target_link_libraries(lumetra_core INTERFACE lumetra_core_crosspoint)
