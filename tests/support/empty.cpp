// Keeps test_support non-empty before any fixture exists.
