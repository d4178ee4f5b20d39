# The file tests make their archives with the same builder as the kra tool, and run the tool.
target_sources(test_file PRIVATE ${PROJECT_SOURCE_DIR}/tools/kra/archive_builder.cpp)
target_include_directories(test_file PRIVATE ${PROJECT_SOURCE_DIR}/tools/kra)
if(TARGET kra)
  add_dependencies(test_file kra)
endif()
