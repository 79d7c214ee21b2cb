# The tool's sources but main.cpp: the commands and their parts, built as respack_tool_commands; the fuzz
# target of the tool's commands compiles these into itself with the fuzzing instrumentation.
set(RESPACK_TOOL_COMMAND_SOURCES
  command_line.cpp
  report.cpp
  package_contents.cpp
  progress.cpp
  level_compressor.cpp
  edit_report.cpp
  command_create.cpp
  command_list.cpp
  command_extract.cpp
  command_cat.cpp
  command_edit.cpp
  command_verify.cpp
  command_compact.cpp
  command_update.cpp
  json_output.cpp
  left_out_report.cpp
  source_paths.cpp
)
