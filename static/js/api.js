// Talks to the program's JSON API. Every failure becomes an ApiError whose message says
// what went wrong in words a user can act on.

export class ApiError extends Error {
  constructor(message, status = 0) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

function describeStatus(response) {
  const reason = response.statusText ? ` ${response.statusText}` : '';
  return `the program answered ${response.status}${reason}`;
}

// GET when `body` is undefined, else POST with `body` as JSON. Resolves with the parsed
// answer; rejects for a failed connection, a failure status, or an answer
// {success: false, error}. Answers {success: false} without an error are the caller's to
// read.
export async function callApi(path, body) {
  const init = body === undefined
    ? { method: 'GET', cache: 'no-store' }
    : {
        method: 'POST',
        cache: 'no-store',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      };
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    throw new ApiError('Kestrova is not answering. Is the program still running?');
  }
  const text = await response.text();
  let data = null;
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    data = null;
  }
  const error = data && typeof data === 'object' && typeof data.error === 'string' ? data.error : '';
  if (!response.ok) throw new ApiError(error || describeStatus(response), response.status);
  if (data && data.success === false && error) throw new ApiError(error, response.status);
  return data;
}
