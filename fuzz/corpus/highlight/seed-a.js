	const r = /ab+c/g; // c
[31m
