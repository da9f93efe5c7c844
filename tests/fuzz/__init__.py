"""Hostile-input fuzzing of the native module: argument strategies, the child-side runner and the
objects with misbehaving conversion methods that both sides must be able to name."""
