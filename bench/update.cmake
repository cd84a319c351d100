# Updates: the minisign check of a 200 MiB installer side by side with the minisign tool, and
# the peak memory of downloading it from a loopback HTTPS server and checking it.
pkg_check_modules(BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The keys, signatures and certificate are made with the update tests' tools.
obrin_benchmark(bench_update
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/update_verify.cpp
          ${CMAKE_CURRENT_LIST_DIR}/update_download.cpp
  LINK update_test_tools obrin_test_support obrin_update obrin_linux_sys PkgConfig::BENCH_HTTPLIB)
target_link_libraries(bench_update PRIVATE benchmark::benchmark_main)

# From "Обновить сейчас" to the helper started, for a 100 MiB package.
obrin_benchmark(bench_update_install
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_install.cpp
  LINK update_test_tools obrin_test_support obrin_update obrin_linux_sys)
target_link_libraries(bench_update_install PRIVATE benchmark::benchmark_main)
