# The engine's floor: a bare window with one web view (bench/bare.c), run beside the program by
# bench/startup and bench/hidden. Linked against the engine alone, so that it maps no library the
# program's own features bring.
if(OBRIN_GUI)
  pkg_check_modules(BENCH_ENGINE REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  add_executable(obrin-bench-bare ${CMAKE_CURRENT_LIST_DIR}/bare.c)
  target_link_libraries(obrin-bench-bare PRIVATE PkgConfig::BENCH_ENGINE)
  # The project's warnings are written for C++; this one means nothing to a C compiler.
  get_target_property(bare_options obrin-bench-bare COMPILE_OPTIONS)
  list(REMOVE_ITEM bare_options -Wnon-virtual-dtor)
  set_target_properties(obrin-bench-bare PROPERTIES COMPILE_OPTIONS "${bare_options}")
endif()
