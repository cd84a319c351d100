# Game activity: the classifier over a synthetic process table, and one steady-state scan of
# this machine's processes.
obrin_benchmark(bench_game SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_classify.cpp ${CMAKE_CURRENT_LIST_DIR}/game_scan.cpp
                LINK obrin_game obrin_linux_sys)
target_link_libraries(bench_game PRIVATE benchmark::benchmark_main)
