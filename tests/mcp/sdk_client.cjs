// Drives nembra_mcp_bridge with the official MCP SDK, as an AI client does.
// node sdk_client.cjs <npm dir> <bridge> <advanced|simple> <default|full>
// "default" lets the SDK pass only its default environment to the bridge.
'use strict';
const { createRequire } = require('node:module');
const assert = require('node:assert/strict');

const [npmDir, bridge, mode, envMode] = process.argv.slice(2);
const sdk = createRequire(npmDir + '/package.json');
const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = sdk('@modelcontextprotocol/sdk/client/stdio.js');

const track = 'SDK "Track" \u00e9';
const q = `"${track}"`;

async function main() {
  const params = { command: bridge, args: [], stderr: 'inherit' };
  if (envMode === 'full') params.env = { ...process.env };
  const transport = new StdioClientTransport(params);
  const client = new Client({ name: 'nv-test', version: '1.0.0' });
  await client.connect(transport);

  const info = client.getServerVersion();
  assert.equal(info.name, 'nembra-viewer');
  assert.equal(info.title, 'Nembra Viewer Pro');
  assert.match(info.icons[0].src, /^data:image\/png;base64,/);
  const instructions = client.getInstructions();

  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.content.length, 1);
    return { text: result.content[0].text, error: result.isError };
  };
  const expectText = async (name, args, text, error = false) => {
    const got = await call(name, args);
    assert.deepEqual(got, { text, error }, name);
  };

  const tools = (await client.listTools()).tools.map((t) => t.name);
  if (mode === 'simple') {
    assert.deepEqual(tools, ['add_cue', 'add_setlist_track', 'list_cues', 'list_setlist_tracks']);
    assert.match(instructions, /^Nembra Viewer \(Simple mode\)\./);
    for (const advanced of ['remove_cue', 'update_cue_time', 'update_cue_beat', 'update_cue_beat_sync',
                            'remove_setlist_track', 'set_cue_script', 'get_cue_script']) {
      await expectText(advanced, {}, '`' + advanced + '` requires Advanced mode. The MCP server is in Simple mode ' +
        '(add-only); the user can change this in Settings -> Web -> MCP Server.', true);
    }
  } else {
    assert.equal(tools.length, 11);
    assert.match(instructions, /^Nembra Viewer \(Advanced mode\)\./);
  }

  await expectText('add_cue', { track, time: 12.5 }, `Added cue at 12.500s to ${q} (1 cue(s) on this track).`);
  const listed = await call('list_cues', { track });
  const m = /^1 cue\(s\) on .*:\n {2}id=(\d+) time=12\.500s beatgrid=0\.000 beat=false label=\n$/s.exec(listed.text);
  assert.ok(m, listed.text);
  const id = Number(m[1]);
  await expectText('add_setlist_track', { track, offset: 30 },
    `Added ${q} to the setlist at offset 30.000s (1 track(s) total).`);
  await expectText('add_setlist_track', { track }, `Track ${q} is already in the setlist; nothing added.`);
  await expectText('list_setlist_tracks', {}, `1 track(s) in the setlist:\n  0: ${track} offset=30.000s\n`);
  await expectText('add_cue', { track: 'x', time: '5' }, '`time` is required and must be a number of seconds', true);
  await expectText('Add_Cue', {}, 'Unknown tool: Add_Cue', true);
  if (mode === 'simple') return client.close();

  await expectText('update_cue_time', { track, cue_id: id, time: 20 }, `Cue ${id} on ${q} moved to 20.000s.`);
  await expectText('update_cue_beat', { track, cue_id: id, beatgrid: 8 }, `Cue ${id} on ${q} beatgrid set to 8.000.`);
  await expectText('update_cue_beat_sync', { track, cue_id: id, beat_sync: true },
    `Cue ${id} on ${q} now follows the beatgrid.`);
  await expectText('get_cue_script', { track, cue_id: id }, `Cue ${id} on ${q} has no script.`);
  await expectText('set_cue_script', { track, cue_id: id, script: "print('hi')" },
    `Saved a 11 char Lua script for cue ${id} on ${q}. It runs when the cue fires.`);
  const bad = await call('set_cue_script', { track, cue_id: id, script: 'this is not lua(' });
  assert.equal(bad.error, true);
  assert.match(bad.text, /^Lua script did not compile: /);
  await expectText('get_cue_script', { track, cue_id: id }, `Script for cue ${id} on ${q}:\nprint('hi')`);
  await expectText('remove_cue', { track, cue_id: id + 1000 },
    `No cue with id ${id + 1000} on ${q}. Use list_cues to see valid ids.`, true);
  await expectText('remove_cue', { track, cue_id: id }, `Deleted cue ${id} from ${q} (0 cue(s) remaining).`);
  await expectText('remove_setlist_track', { track }, `Removed ${q} from the setlist (0 track(s) remaining).`);
  await client.close();
}

main().then(() => console.log('OK'), (e) => { console.error(e); process.exit(1); });
