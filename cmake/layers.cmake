# Targets are made from folders: a new file joins the build without an edit to any list.

function(korvanda_glob variable folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(${variable} ${files} PARENT_SCOPE)
endfunction()

set(KORVANDA_STANDARD_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <filesystem> <functional> <map> <memory> <mutex> <optional>
    <span> <string> <string_view> <thread> <unordered_map> <variant> <vector>)
set(KORVANDA_QT_HEADERS
    <QApplication> <QBoxLayout> <QCheckBox> <QComboBox> <QDialog> <QGroupBox> <QKeyEvent> <QLabel> <QLineEdit>
    <QMenu> <QPainter> <QPushButton> <QScreen> <QTimer> <QWidget>)

# Compiles a set of headers once, for every target that names it with target_precompile_headers(REUSE_FROM).
function(korvanda_header_set name)
  cmake_parse_arguments(PARSE_ARGV 1 set "" "" "HEADERS;USES")
  file(CONFIGURE OUTPUT ${name}.cpp CONTENT "")
  add_library(${name} OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${set_USES})
  target_precompile_headers(${name} PRIVATE ${set_HEADERS})
endfunction()

# The library kd_<folder>, from every source below src/<folder> but a program's main.cpp.
function(korvanda_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 layer "QT" "" "USES")
  korvanda_glob(sources ${PROJECT_SOURCE_DIR}/src/${folder})
  list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/src/${folder}/main.cpp)
  if(NOT sources)
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/standard_headers.cpp)
  endif()
  add_library(kd_${folder} STATIC ${sources})
  target_include_directories(kd_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kd_${folder} PUBLIC ${layer_USES})
  if(layer_QT)
    target_link_libraries(kd_${folder} PUBLIC korvanda_qt)
    target_precompile_headers(kd_${folder} REUSE_FROM qt_headers)
  else()
    target_precompile_headers(kd_${folder} REUSE_FROM standard_headers)
  endif()
endfunction()

function(korvanda_program name folder)
  file(GLOB entry CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/main.cpp)
  if(entry)
    add_executable(${name} ${entry})
    target_link_libraries(${name} PRIVATE kd_${folder})
  endif()
endfunction()
