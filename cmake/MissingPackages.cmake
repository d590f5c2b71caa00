# Stops the configuration with one message that names the missing Debian
# packages given and the command that installs them.
function(qv_stop_for_missing_packages)
  set(packages ${ARGN})
  list(REMOVE_DUPLICATES packages)
  list(JOIN packages " " names)
  message(FATAL_ERROR
    "Missing Debian packages: ${names}\n"
    "Install them with:\n"
    "  sudo apt-get install --no-install-recommends ${names}\n"
    "(the make targets install what they need: make demo, make test, ...)")
endfunction()
