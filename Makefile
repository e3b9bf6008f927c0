# The two entry points of the README, and a few conveniences.
.PHONY: run test deps format bench

run:
	bash tools/install-deps.sh
	cmake --preset release >/dev/null
	cmake --build --preset release --target quorel
	./build/release/quorel

test:
	bash tools/install-deps.sh --test
	bash tools/test-all.sh

bench:
	bash bench/run

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')
