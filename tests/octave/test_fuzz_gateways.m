% Seeded random calls of every built plug-in (a short run; the long one is
% fuzz_gateways(20000, 1)): each call returns the documented results or a
% clear error, and a normal call afterwards equals a fresh session's.
fuzz_gateways(1000, 20261222);
