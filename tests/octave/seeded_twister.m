function v = seeded_twister(seed)
% SEEDED_TWISTER  The MT19937 state of init_genrand(seed) as a rand("state")
%   vector: the 624 words, then left = 1 (the next draw regenerates). The
%   products are formed in 16-bit halves, so every double stays exact.
  mt = zeros(624, 1);
  mt(1) = seed;
  a_lo = mod(1812433253, 65536);
  a_hi = floor(1812433253 / 65536);
  for i = 2:624
    p = mt(i - 1);
    x = bitxor(p, bitshift(p, -30));
    mt(i) = mod(a_lo * x + mod(a_hi * mod(x, 65536), 65536) * 65536 + (i - 1), 2^32);
  end
  v = [mt; 1];
end
