// Keeps the formats library non-empty until its units arrive.
