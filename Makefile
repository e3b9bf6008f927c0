# Shortcuts for the README's two commands, and a few conveniences.
.PHONY: run test deps format bench

run:
	bash tools/run.sh

test:
	bash tools/test.sh

bench:
	bash bench/run

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')
