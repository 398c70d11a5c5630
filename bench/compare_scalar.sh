#!/bin/sh
# Times the machine's scalar benchmarks (zr_vm_bench) and the same work in Lua 5.4 and Octave, in
# one run, as time per loop pass (per call, per recursion level, per read). Each system's time is
# the best of three runs.
# Usage: bench/compare_scalar.sh [BUILD_DIR]   (default build/bench, made by scripts/setup.sh bench)
build=${1:-build/bench}
"$build/bench/zr_vm_bench" --benchmark_min_time=1 --benchmark_repetitions=3 \
  --benchmark_filter='ScalarForLoop|UserFunctionCall|WhileIf|DeepRecursion|FibRecursive|OfLargeVariable' 2>/dev/null |
  awk '/^[A-Z][a-z]+[A-Z]/ && $1 !~ /_(mean|median|stddev|cv)$/ {
         v = $NF; sub("per_pass=", "", v); unit = v; sub("^[0-9.]+", "", unit); v += 0
         if (!($1 in best) || v < best[$1]) { best[$1] = v; units[$1] = unit }
         if (!($1 in order)) { order[$1] = ++n; names[n] = $1 }
       }
       END { for (i = 1; i <= n; ++i) printf "ZR     %s per_pass=%g%s\n", names[i], best[names[i]], units[names[i]] }'
if command -v lua5.4 >/dev/null 2>&1; then
  lua5.4 -e '
local function best(f, n)
  local b = math.huge
  for _ = 1, 3 do local t = os.clock(); f(); b = math.min(b, os.clock() - t) end
  return b / n * 1e9
end
local function line(name, ns) print(string.format("Lua    %s per_pass=%.1fns", name, ns)) end
line("ScalarForLoop", best(function() local s = 0; for i = 1, 1e7 do s = s + i end end, 1e7))
local function inc(x) return x + 1 end
line("UserFunctionCallInLoop", best(function() local s = 0; for i = 1, 1e6 do s = inc(s) end end, 1e6))
line("WhileIfIndexedScalars", best(function()
  local a = {}; for j = 1, 1000 do a[j] = 0 end
  local i, k = 0, 0
  while i < 1e6 do i = i + 1; k = k + 1; if k > 1000 then k = 1 end; a[k] = a[k] + i end
end, 1e6))
local function count(n) if n ~= 0 then return count(n - 1) + 1 else return 0 end end
line("DeepRecursion", best(function() count(100000) end, 1e5))
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
for _, n in ipairs({20, 25, 30}) do
  line("FibRecursive/" .. n, best(function() fib(n) end, 2 * fib(n + 1) - 1))
end
'
else
  echo "lua5.4 not found"
fi
command -v octave-cli >/dev/null 2>&1 || { echo "octave-cli not found"; exit 0; }
OPENBLAS_NUM_THREADS=1 octave-cli --no-gui --norc --eval '
% Octave recurses on the C stack: its deep recursion is measured 2,000 levels deep.
max_recursion_depth(5000);
max_stack_depth(5000);
function y = inc(x)
  y = x + 1;
end
function y = count(n)
  if n, y = count(n - 1) + 1; else y = 0; end
end
function t = best(f, n)
  t = inf;
  for k = 1:3, tic; f(); t = min(t, toc); end
  t = t / n * 1e9;
end
function forloop(n)
  s = 0; for i = 1:n, s = s + i; end
end
function calls(n)
  s = 0; for i = 1:n, s = inc(s); end
end
function whileif(n)
  a = zeros(1, 1000); i = 0; k = 0;
  while i < n, i = i + 1; k = k + 1; if k > 1000, k = 1; end, a(k) = a(k) + i; end
end
function reads(x, what)
  for k = 1:1000
    switch what
      case 1, n = numel(x);
      case 2, n = size(x);
      case 4, n = sum(x);
      case 5, n = max(x);
      otherwise, n = x(k);
    end
  end
end
printf("Octave ScalarForLoop per_pass=%.1fns\n", best(@() forloop(1e6), 1e6));
printf("Octave UserFunctionCallInLoop per_pass=%.1fns\n", best(@() calls(1e5), 1e5));
printf("Octave WhileIfIndexedScalars per_pass=%.1fns\n", best(@() whileif(1e5), 1e5));
try
  printf("Octave DeepRecursion per_pass=%.1fns\n", best(@() count(2000), 2000));
catch err
  printf("Octave DeepRecursion failed: %s\n", err.message);
end
x = zeros(1, 1e6);
printf("Octave NumelOfLargeVariable per_pass=%.1fns\n", best(@() reads(x, 1), 1e3));
printf("Octave SizeOfLargeVariable per_pass=%.1fns\n", best(@() reads(x, 2), 1e3));
printf("Octave ElementOfLargeVariable per_pass=%.1fns\n", best(@() reads(x, 3), 1e3));
x = rand(1, 1e6);
printf("Octave SumOfLargeVariable per_pass=%.1fns\n", best(@() reads(x, 4), 1e3));
printf("Octave MaxOfLargeVariable per_pass=%.1fns\n", best(@() reads(x, 5), 1e3));
'
