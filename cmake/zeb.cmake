# Helpers shared by the subsystem libraries and the tests.

# zeb_library(NAME SOURCES... [QT_WIDGETS]) : one static library per subsystem folder.
function(zeb_library name)
  cmake_parse_arguments(Z "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${Z_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${Z_LINK})
  target_precompile_headers(${name} PRIVATE
    <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash> <QtCore/QFile>
    <QtCore/QDir> <QtCore/QFileInfo> <QtCore/QByteArray> <vector> <string> <memory> <functional>)
endfunction()

# zeb_test(NAME SOURCES... LINK libs...) : one GoogleTest program, its cases registered with CTest.
function(zeb_test name)
  cmake_parse_arguments(Z "" "" "SOURCES;LINK;ENV" ${ARGN})
  add_executable(${name} ${Z_SOURCES})
  target_link_libraries(${name} PRIVATE ${Z_LINK} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE ZEB_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
                                             ZEB_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;${Z_ENV}")
endfunction()
