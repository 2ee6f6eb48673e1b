// The translation unit that precompiles the test programs' shared headers (vorlane_test_pch).
