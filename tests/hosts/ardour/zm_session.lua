-- One step of the real-host check in Ardour's headless Lua session tool
-- (dummy audio backend), run by real_host_check.py:
--
--   ardour7-lua zm_session.lua create FOLDER KIND PLUGIN EXPORTS [ID=VALUE ...]
--     a new 44.1 kHz session with one stereo track: the test signal, then the
--     plug-in (KIND "LV2" with its URI, or "VST3" with its name) running at
--     its defaults, then the parameters set as given through the host's
--     controls while the plug-in runs on silence, as a user sets them;
--     saves the session and exports the track ("created.wav");
--   ardour7-lua zm_session.lua dry FOLDER KIND PLUGIN EXPORTS
--     loads that session and exports the track with the plug-in switched off
--     ("input.wav"), without saving;
--   ardour7-lua zm_session.lua reload FOLDER KIND PLUGIN EXPORTS NAME
--     loads that session, saves it again and exports the track ("NAME.wav").
--
-- Every failure ends the tool with an error, which the caller reports with
-- the tool's log.

local mode, folder, kind, plugin_id, exports = arg[1], arg[2], arg[3], arg[4], arg[5]
assert (mode and folder and kind and plugin_id and exports, "usage: zm_session.lua MODE FOLDER KIND PLUGIN EXPORTS ...")

local rate = 44100
local seconds = 7
local session_name = "zmhall"
local track_name = "Hall"

AudioEngine:set_backend ("None (Dummy)", "", "")

local function plugin_insert (track)
	local i = 0
	while true do
		local proc = track:nth_plugin (i)
		assert (not proc:isnil (), "the plug-in is not on the track")
		if proc:display_name () == "ZM Spatial Reverb" then return proc end
		i = i + 1
	end
end

-- The host control of one parameter: LV2 parameters are properties named
-- after their URI, VST3 parameters are named as the plug-in names them.
local function control_of (proc, id)
	local automatable = proc:to_automatable ()
	for param in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (param, false)
		if not control:isnil () then
			local name = control:name ()
			if name == "property-" .. plugin_id .. ":" .. id or name == id then
				return control
			end
		end
	end
	error ("no host control for " .. id)
end

local function export (s, name)
	s:goto_start (false)
	local e = s:simple_export ()
	assert (e:set_preset ("0c5d7a9e-9b1f-4c39-8e67-2f0e6b1d5a02"), "the float WAV export preset is missing")
	e:set_folder (exports)
	e:set_name (name)
	e:set_range (0, seconds * rate)
	assert (e:check_outputs (), "the master bus has no outputs")
	assert (e:run_export (), "export of " .. name .. " failed")
	e = nil
	print ("exported " .. name)
end

-- Saved before any export: Ardour 7.3's headless tool corrupts its heap now
-- and then when a session is saved after an export.
local function save (s)
	assert (s:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
end

local s
if mode == "create" then
	s = create_session (folder, session_name, rate)
	assert (s, "cannot create a session in " .. folder)
	local tracks = s:new_audio_track (2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()
	local signal = ARDOUR.LuaAPI.new_luaproc (s, "ZM Test Signal")
	assert (not signal:isnil (), "the test signal script is not installed")
	assert (track:add_processor_by_index (signal, 0, nil, true) == 0, "cannot add the test signal")
	local ptype = kind == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
	local proc = ARDOUR.LuaAPI.new_plugin (s, plugin_id, ptype, "")
	assert (not proc:isnil (), "Ardour does not find the " .. kind .. " plug-in " .. plugin_id)
	assert (track:add_processor_by_index (proc, 1, nil, true) == 0, "cannot add the plug-in")
	-- A second at the defaults before the user turns the controls.
	ARDOUR.LuaAPI.usleep (1000000)
	for i = 6, #arg do
		local id, value = string.match (arg[i], "^([^=]+)=(.+)$")
		local control = control_of (proc, id)
		control:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
		print (id .. " = " .. control:get_value ())
	end
	-- The plug-in runs on silence long enough for every glide (the
	-- listener's walk from its default place takes 1.3 s).
	ARDOUR.LuaAPI.usleep (3000000)
	save (s)

	export (s, "created")
	signal = nil proc = nil track = nil tracks = nil
elseif mode == "dry" then
	-- One export per run: a second export in the same run corrupts the
	-- headless tool's heap when its export settings are released.
	s = load_session (folder, session_name)
	assert (s, "cannot load the session in " .. folder)
	local proc = plugin_insert (s:route_by_name (track_name))
	proc:deactivate ()
	export (s, "input")
	proc = nil
else
	s = load_session (folder, session_name)
	assert (s, "cannot load the session in " .. folder)
	save (s)
	export (s, arg[6])
end

collectgarbage ()
close_session ()
print ("session step done")
