ardour {
	["type"]    = "dsp",
	name        = "ZM Test Signal",
	category    = "Utility",
	license     = "GPL-3.0",
	author      = "ZM Spatial Reverb tests",
	description = [[The host tests' input: silence, then four bursts of noise,
then silence, as a function of the transport position alone, so that every
render of the same range gets the same samples. The same value goes to both
channels.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

-- Seconds: the silence before the bursts, their spacing and length.
local lead, spacing, length = 0.1, 0.4, 0.1
local rate = 48000
local shared = nil

-- The block is written into memory allocated once, here: a Lua table made
-- in every cycle would allocate on the audio thread.
function dsp_init (samplerate)
	rate = samplerate
	shared = ARDOUR.DSP.DspShm (8192)
end

-- A value in [-0.25, 0.25) with 16 significant bits: exact in single precision.
local function noise (n)
	local h = (n * 2654435761) & 0xffffffff
	return (((h >> 8) & 0xffff) - 32768) / 131072
end

local function sample (n)
	local t = n / rate - lead
	if t < 0 or t >= 4 * spacing then return 0 end
	if t % spacing >= length then return 0 end
	return noise (n)
end

function dsp_run (ins, outs, n_samples)
	assert (n_samples <= 8192)
	local block = shared:to_float (0):array ()
	local start = Session:transport_rolling () and Session:transport_sample () or nil
	for i = 1, n_samples do
		block[i] = start and sample (start + i - 1) or 0
	end
	for c = 1, #outs do
		ARDOUR.DSP.copy_vector (outs[c], shared:to_float (0), n_samples)
	end
end
