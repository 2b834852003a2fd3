// A local HTTPS gateway that speaks the streaming Responses and Messages formats the real CLIs use,
// with keys that are good, wrong, forbidden (403) or accepted only from x-api-key, and a model list.
import https from 'node:https';
import fs from 'node:fs';
const GOOD = 'sk-online-good-0123456789abcdef', FORBIDDEN = 'sk-online-forbidden-0123456789', XONLY = 'sk-online-xapikeyonly-0123456789';
const MODELS = new Set(['gpt-5', 'claude-sonnet-4-5']);
const log = (line) => fs.appendFileSync(process.env.QV_GATEWAY_LOG ?? '/dev/null', line + '\n');
function sse(res, events) { res.writeHead(200, { 'content-type': 'text/event-stream' }); for (const [e, d] of events) res.write(`event: ${e}\ndata: ${JSON.stringify(d)}\n\n`); res.end(); }
function json(res, status, body) { res.writeHead(status, { 'content-type': 'application/json' }); res.end(JSON.stringify(body)); }
https.createServer({ key: fs.readFileSync(process.env.QV_GATEWAY_KEY), cert: fs.readFileSync(process.env.QV_GATEWAY_CERT) }, (req, res) => {
  let body = ''; req.on('data', (c) => (body += c)); req.on('end', () => {
    const bearer = (req.headers.authorization || '').replace(/^Bearer /, ''), xkey = req.headers['x-api-key'] || '';
    const anthropic = req.url.startsWith('/v1/messages');
    log(`${req.method} ${req.url} bearer=${bearer ? 'yes' : 'no'} x-api-key=${xkey ? 'yes' : 'no'}`);
    const key = xkey || bearer;
    let parsed = {}; try { parsed = JSON.parse(body || '{}'); } catch {}
    if (req.method === 'GET' && /models/.test(req.url)) return json(res, 200, { object: 'list', data: [...MODELS].map((id) => ({ id, object: 'model' })) });
    if (key === XONLY && !xkey) return json(res, 401, { type: 'error', error: { type: 'authentication_error', message: 'x-api-key header is required' } });
    if (key !== GOOD && key !== XONLY && key !== FORBIDDEN) return json(res, 401, anthropic ? { type: 'error', error: { type: 'authentication_error', message: 'invalid x-api-key' } } : { error: { message: 'Incorrect API key provided', type: 'invalid_request_error', code: 'invalid_api_key' } });
    if (key === FORBIDDEN) return json(res, 403, anthropic ? { type: 'error', error: { type: 'permission_error', message: 'no permission for this model' } } : { error: { message: 'Your key has no permission for this model', type: 'invalid_request_error' } });
    const model = parsed.model || '';
    if (req.url.startsWith('/v1/responses')) {
      if (!MODELS.has(model)) return json(res, 404, { error: { message: `The model '${model}' does not exist or you do not have access to it.`, type: 'invalid_request_error', code: 'model_not_found' } });
      const item = { id: 'msg_1', type: 'message', role: 'assistant', status: 'completed', content: [{ type: 'output_text', text: 'pong', annotations: [] }] };
      const resp = (status, output) => ({ id: 'resp_1', object: 'response', created_at: 1, status, model, output, usage: { input_tokens: 1, output_tokens: 1, total_tokens: 2, input_tokens_details: { cached_tokens: 0 }, output_tokens_details: { reasoning_tokens: 0 } } });
      return sse(res, [['response.created', { type: 'response.created', response: resp('in_progress', []) }],
        ['response.output_item.added', { type: 'response.output_item.added', output_index: 0, item: { ...item, status: 'in_progress', content: [] } }],
        ['response.output_text.delta', { type: 'response.output_text.delta', item_id: 'msg_1', output_index: 0, content_index: 0, delta: 'pong' }],
        ['response.output_item.done', { type: 'response.output_item.done', output_index: 0, item }],
        ['response.completed', { type: 'response.completed', response: resp('completed', [item]) }]]);
    }
    if (anthropic) {
      if (req.url.includes('count_tokens')) return json(res, 200, { input_tokens: 1 });
      if (!MODELS.has(model) && !/haiku|sonnet|opus/.test(model)) return json(res, 404, { type: 'error', error: { type: 'not_found_error', message: `model: ${model}` } });
      if (!MODELS.has(model)) return json(res, 404, { type: 'error', error: { type: 'not_found_error', message: `model: ${model}` } });
      const msg = { id: 'msg_1', type: 'message', role: 'assistant', model, content: [], stop_reason: null, stop_sequence: null, usage: { input_tokens: 1, output_tokens: 1 } };
      if (!parsed.stream) return json(res, 200, { ...msg, content: [{ type: 'text', text: 'pong' }], stop_reason: 'end_turn' });
      return sse(res, [['message_start', { type: 'message_start', message: msg }],
        ['content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } }],
        ['content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'pong' } }],
        ['content_block_stop', { type: 'content_block_stop', index: 0 }],
        ['message_delta', { type: 'message_delta', delta: { stop_reason: 'end_turn', stop_sequence: null }, usage: { output_tokens: 1 } }],
        ['message_stop', { type: 'message_stop' }]]);
    }
    json(res, 404, { error: { message: `Invalid URL (${req.method} ${req.url})` } });
  });
}).listen(Number(process.env.QV_GATEWAY_PORT), '127.0.0.1', () => console.log('listening'));
