"""Hostile-input fuzzing of the native module: argument strategies, the call contract, the
child-side runner and its supervisor. The hostile objects live in tests/hostile.py, the
functions' signatures and long calls in tests/call_table.py."""
