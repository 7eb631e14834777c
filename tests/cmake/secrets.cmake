# darv-sim prints its devices and errors, never the password it was given:
# a run with a password, and one refused for a later bad argument.
if(NOT WIN32 AND TARGET darv-sim)
  set(secret "Zq9-not-for-logs")
  add_test(NAME sim_output_has_no_password COMMAND ${DARV_ISOLATED} sh -c
    "out=$(\"$1\" --password ${secret} --seconds 1 2>&1; \"$1\" --password ${secret} --bogus 1 2>&1); \
     printf '%s\\n' \"$out\"; case \"$out\" in *${secret}*) exit 1 ;; esac"
    sh $<TARGET_FILE:darv-sim>)
  set_tests_properties(sim_output_has_no_password PROPERTIES TIMEOUT 30)
endif()
